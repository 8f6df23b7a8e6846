// A Machine with no terminal behind it, for driving the flow and the forms in
// unit tests: a TextScreen, keys from a script, and a record of the commands
// run and the bytes written through the console driver.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/ansi_decoder.h"
#include "machine/machine.h"
#include "run/run.h"

namespace krv::testing {

// The program asked to sleep with nothing left to type: the test would hang.
struct ScriptRanOut : std::exception {};

// Each one is a run of its own: what an earlier one asked for (an end, a
// trace) is forgotten when it is made and when it goes.
class FakeMachine : public Machine {
 public:
  FakeMachine() : driver_(screen_) { the_run().start_afresh(); }
  ~FakeMachine() { the_run().start_afresh(); }
  FakeMachine(const FakeMachine&) = delete;
  FakeMachine& operator=(const FakeMachine&) = delete;

  // Keys to type, in order. An empty KeyString is a moment with no key
  // waiting: read_key returns it and the program sleeps once.
  void type(const std::vector<KeyString>& more) { keys.insert(keys.end(), more.begin(), more.end()); }
  // Each character of `text`, then Enter.
  void type_line(std::string_view text) {
    for (char c : text) keys.emplace_back(1, c);
    keys.emplace_back(key::enter);
  }

  TextScreen& screen() override { return screen_; }
  void flush() override { ++flushes; }
  void write_output(std::string_view bytes) override {
    output += bytes;
    driver_.reset(screen_.attr());
    driver_.feed(bytes);
  }
  KeyString read_key() override {
    if (keys.empty()) return {};
    KeyString k = keys.front();
    keys.pop_front();
    keys_read.push_back(k);
    return k;
  }
  void wait_for_input() override {
    if (keys.empty()) throw ScriptRanOut{};
  }
  void bell() override { ++bells; }

  std::deque<KeyString> keys;
  std::vector<KeyString> keys_read;   // every key read_key returned, in order
  std::vector<std::string> commands;  // every command line run, in order
  std::string output;                 // every byte written through the driver
  int flushes = 0;
  int bells = 0;
  // Called for each command run, after it is recorded (a stand-in picture).
  std::function<void(std::string_view)> on_command;

 protected:
  void execute(std::string_view command_text) override {
    commands.emplace_back(command_text);
    if (on_command) on_command(command_text);
  }

 private:
  TextScreen screen_;
  AnsiDecoder driver_;
};

}  // namespace krv::testing
