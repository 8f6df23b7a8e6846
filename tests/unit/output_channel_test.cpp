// The terminal's write loop against a reader that stops reading: a pipe whose
// reader takes nothing stands for a caller who stopped reading.
#include "terminal/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <string>

#include "run/run.h"

namespace krv {
namespace {

using namespace std::chrono_literals;

// A pipe filled up to the last byte, its read end kept for the test.
class FullPipe {
 public:
  explicit FullPipe(bool nonblocking) {
    EXPECT_EQ(::pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0);
    const std::string chunk(4096, '.');
    while (::write(fds_[1], chunk.data(), chunk.size()) > 0) {
    }
    while (::write(fds_[1], ".", 1) > 0) {
    }
    if (!nonblocking) ::fcntl(fds_[1], F_SETFL, ::fcntl(fds_[1], F_GETFL) & ~O_NONBLOCK);
  }
  ~FullPipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int writer() const { return fds_[1]; }
  // Everything the reader has not yet read.
  std::string drain() const {
    const int flags = ::fcntl(fds_[0], F_GETFL);
    ::fcntl(fds_[0], F_SETFL, flags | O_NONBLOCK);
    std::string all;
    char buf[65536];
    for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    return all;
  }

 private:
  int fds_[2] = {-1, -1};
};

// The requests of the run, cleared around each test.
class OutputChannelTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() { the_run().start_afresh(); }
  // A termination whose break has been taken: the run is ending.
  static void terminating() {
    the_run().request_end(EndReason::terminate);
    the_run().end_taken();
  }
  bool nonblocking() const { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Descriptors, OutputChannelTest, ::testing::Bool(),
                         [](const auto& param_info) { return param_info.param ? "NonBlocking" : "Blocking"; });

TEST_P(OutputChannelTest, AReaderThatTakesNothingForTheStallLimitCountsAsGone) {
  FullPipe pipe(nonblocking());
  OutputChannel out(pipe.writer(), OutputLimits{50ms, 10ms});
  EXPECT_FALSE(out.write("more"));
  EXPECT_TRUE(out.gone());
  EXPECT_FALSE(out.write("and more")) << "nothing is sent once it is gone";
}

TEST_P(OutputChannelTest, ABreakIsNotHeldUpAndTheHeldBytesGoOutFirstInOrder) {
  FullPipe pipe(nonblocking());
  OutputChannel out(pipe.writer(), OutputLimits{60s, 10ms});
  the_run().request_end(EndReason::brk);
  EXPECT_TRUE(out.write("first "));
  EXPECT_TRUE(out.holding());
  EXPECT_FALSE(out.gone());
  std::string got = pipe.drain();  // the reader reads again
  the_run().end_taken();
  EXPECT_TRUE(out.write("second"));
  EXPECT_FALSE(out.holding());
  got += pipe.drain();
  EXPECT_EQ(got.substr(got.find_first_not_of('.')), "first second") << "no byte lost, none out of order";
}

TEST_P(OutputChannelTest, ATerminationRequestWaitsTheEndingGraceAtMost) {
  FullPipe pipe(nonblocking());
  OutputChannel out(pipe.writer(), OutputLimits{60s, 20ms});
  terminating();
  EXPECT_FALSE(out.write("restore"));
  EXPECT_TRUE(out.gone());
}

TEST_P(OutputChannelTest, TheLastBytesWaitTheEndingGraceAtMost) {
  FullPipe pipe(nonblocking());
  OutputChannel out(pipe.writer(), OutputLimits{60s, 20ms});
  EXPECT_FALSE(out.write("restore", Write::last));
}

TEST_P(OutputChannelTest, ATerminalWithRoomGetsEveryByteEvenWhenTheRunIsEnding) {
  FullPipe pipe(nonblocking());
  pipe.drain();
  OutputChannel out(pipe.writer(), OutputLimits{60s, 20ms});
  terminating();
  const std::string big(100'000, 'x');  // more than the pipe holds: the reader below keeps up
  std::string got;
  for (std::size_t at = 0; at < big.size(); at += 1000) {
    EXPECT_TRUE(out.write(std::string_view(big).substr(at, 1000)));
    got += pipe.drain();
  }
  EXPECT_TRUE(out.write("restore", Write::last));
  got += pipe.drain();
  EXPECT_EQ(got, big + "restore");
}

TEST_P(OutputChannelTest, AClosedReaderIsGoneAtOnce) {
  ::signal(SIGPIPE, SIG_IGN);  // as the program has it
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | (nonblocking() ? O_NONBLOCK : 0)), 0);
  ::close(fds[0]);
  OutputChannel out(fds[1], OutputLimits{60s, 60s});
  EXPECT_FALSE(out.write("x"));
  ::close(fds[1]);
}

}  // namespace
}  // namespace krv
