// What main does: reads the command line and runs the generator locally or as
// a door.
#pragma once

namespace krv {

// The exit status: 0 for every end of a run, 1 when it cannot start (no
// terminal, no programs), 2 for a bad command line or drop file.
int app_main(int argc, char** argv);

}  // namespace krv
