/*
 * Runs the arguments as one command line.
 */
#include "krvcmd.h"

// Nothing runs afterwards, so a started program may replace this process.
int main(int argc, char** argv) { return krv::cmd::run_last_command_line(krv::cmd::command_line_of(argc, argv)); }
