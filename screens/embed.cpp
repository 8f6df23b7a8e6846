// Build-time tool: turns one .ans picture into a C++ source that holds the
// picture's bytes, so every display program carries its picture inside and
// needs no file of its own at run time.
//
//   krv_embed <picture.ans> <out.cpp>
//
// What is kept is what DOS TYPE would show: the bytes before the first 0x1A
// (the end-of-file mark that precedes a SAUCE record). A picture without SAUCE
// is kept whole.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned char kEndOfFile = 0x1A;

bool read_all(const char* path, std::vector<unsigned char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string as_source(const std::vector<unsigned char>& bytes, std::size_t size, const char* from) {
  std::ostringstream out;
  out << "// Generated from " << from << " by krv_embed; edit the picture, not this file.\n"
      << "#include <cstddef>\n\n"
      << "namespace krv::screens {\n\n"
      << "extern const unsigned char picture[];\n"
      << "extern const std::size_t picture_size;\n\n"
      // One byte more than the picture so an empty picture is still a valid array.
      << "const unsigned char picture[" << size + 1 << "] = {";
  for (std::size_t i = 0; i < size; ++i) {
    if (i % 16 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
  }
  out << "\n    0};\n"
      << "const std::size_t picture_size = " << size << ";\n\n"
      << "}  // namespace krv::screens\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: krv_embed <picture.ans> <out.cpp>\n");
    return 2;
  }
  std::vector<unsigned char> bytes;
  if (!read_all(argv[1], bytes)) {
    std::fprintf(stderr, "krv_embed: cannot read %s\n", argv[1]);
    return 1;
  }
  const auto end = std::find(bytes.begin(), bytes.end(), kEndOfFile);
  const auto size = static_cast<std::size_t>(end - bytes.begin());
  const std::string source = as_source(bytes, size, argv[1]);

  // Written to a side file first so an interrupted build leaves no half source.
  const std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << source;
    if (!out.flush()) {
      std::fprintf(stderr, "krv_embed: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "krv_embed: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
