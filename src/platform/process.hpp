#pragma once
// What the process sets up before it reads or writes anything.
//
// src/platform holds what differs by operating system: one header per concern, with
// a _posix.cpp and a _windows.cpp of which CMake compiles one. The command line as
// typed (arguments.hpp), files opened by the user's paths and the one check that an
// output is none of the inputs (files.hpp), folders opened once and names looked up
// below them (folders.hpp), large-file offsets, file times, signals, terminals and
// this set-up. No other folder asks which system it runs on (the installed headers'
// export marks aside).

namespace velmark {

// Makes every lost write visible as a failed write instead of a silent end of the
// process: a reader that went away (SIGPIPE) or a file-size limit (SIGXFSZ) then
// fails the write call. Also makes sure that standard input, output and error are
// open: a descriptor that was closed at start is opened on the null device, in the
// direction that makes every use of it fail, so that no file the run opens can take
// its number and receive diagnostics, and a result written there is still a failed
// write. Call once, first.
void prepareProcess();

}  // namespace velmark
