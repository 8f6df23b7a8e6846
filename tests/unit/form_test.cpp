// The forms on the FakeMachine: the artist's key choice and the length rule of
// the rename command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/files.h"
#include "fake_machine.h"
#include "forms/form.h"
#include "run/points.h"
#include "scripts.h"
#include "temp_dir.h"

namespace krv {
namespace {

using testing::FakeMachine;

// Keys 1 to 5 write their sentence, each under its own label; any other key,
// and a moment with no key, is dropped and the wait at label 120 goes on.
TEST(ArtistChoice, KeysOneToFiveWriteTheirSentenceAndOthersAreDropped) {
  const std::string_view kSentences[] = {"p0 Has Chose ANSi", "p0 Has Chose ASCii", "p0 Has Chose VGA",
                                         "p0 Has Chose ANSi/ASCii", "p0 Has Chose ANSi/ASCii/VGA"};
  const std::vector<KeyString> dropped = {
      "0", "6", "x", "", KeyString(key::up), KeyString(key::enter), key::function(1)};
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE("key " + std::to_string(k));
    testing::TempCurrentDir dir("krv-artist");
    FakeMachine m;
    m.type({KeyString(key::enter)});
    std::vector<KeyString> medium = dropped;
    medium.push_back(std::to_string(k));
    testing::type_form(m, Role::artist, "A", medium);
    std::vector<std::pair<int, int>> choice_points;
    {
      testing::PointTrace trace([&](ProgramPoint p) {
        if (p.label >= label::artist_medium && p.label < label::artist_other_info)
          choice_points.emplace_back(p.label, p.step);
      });
      EXPECT_FALSE(testing::run_program(m));
    }
    std::vector<std::pair<int, int>> want(dropped.size() + 1, {label::artist_medium, 1});
    want.emplace_back(label::artist_medium_chosen + k - 1, 1);
    EXPECT_EQ(choice_points, want);
    const std::string app = testing::content_of("A-ART.APP");
    EXPECT_NE(app.find("\r\n" + std::string(kSentences[k - 1]) + "\r\nOther Info...\r\no0\r\n"), std::string::npos)
        << app;
    EXPECT_EQ(app.find("Has Chose"), app.rfind("Has Chose")) << "one sentence only";
  }
}

// The rename's command line, "REN <file> " + initials + suffix, may be 124
// characters: the file gets its new name. At 125 the run stops with the file
// closed under its old name, every line in it.
TEST(RenameRule, A124CharacterCommandLineRenamesAndOneMoreStops) {
  struct Case {
    Role role;
    int around;  // the command line's characters besides the initials
    std::string_view file, suffix, stop;
  };
  const Case cases[] = {
      {Role::artist, 23, "ARTIST.APP", "-ART.APP", "in line 130 of module KRV1     at address 0082:001A"},
      {Role::coder, 23, "CODER.APP", "-CODE.APP", "in line 50 of module KRV1     at address 0032:0057"},
      {Role::musician, 22, "MUSiC.APP", "-MUS.APP", "in line 70 of module KRV1     at address 0046:0048"},
      {Role::distro, 23, "DiSTRO.APP", "-ART.APP", "in line 90 of module KRV1     at address 005A:0057"},
  };
  for (const Case& c : cases) {
    for (const int length : {124, 125}) {
      SCOPED_TRACE(std::string(c.file) + " " + std::to_string(length));
      testing::TempCurrentDir dir("krv-rename");
      const std::string initials(static_cast<std::size_t>(length - c.around), 'I');
      const std::string renamed = initials + std::string(c.suffix);
      FakeMachine m;
      m.type({KeyString(key::enter)});
      testing::type_form(m, c.role, initials);
      bool open_at_last_step = true;
      const std::optional<ProgramEnd> end = [&] {
        testing::PointTrace trace([&](ProgramPoint) { open_at_last_step = m.app_file().is_open(); });
        return testing::run_program(m);
      }();
      const std::string wants_line = "p0 Wants His Initials to Be: " + initials + "\r\n";
      if (length == 124) {
        EXPECT_FALSE(end);
        EXPECT_EQ(testing::entries(), std::vector<std::string>{renamed});
        EXPECT_NE(testing::content_of(renamed).find(wants_line), std::string::npos);
        continue;
      }
      ASSERT_TRUE(end);
      EXPECT_EQ(stop_report(end->message(), end->where()), "Illegal function call " + std::string(c.stop));
      EXPECT_FALSE(open_at_last_step) << "the file was still open when the rename stopped";
      EXPECT_EQ(testing::entries(), std::vector<std::string>{std::string(c.file)});
      const std::string app = testing::content_of(std::string(c.file));
      EXPECT_NE(app.find(wants_line), std::string::npos);
      EXPECT_TRUE(app.ends_with(testing::numbered("o", testing::kFormScripts[static_cast<int>(c.role)].other_info - 1) +
                                "\r\n"));
    }
  }
}

}  // namespace
}  // namespace krv
