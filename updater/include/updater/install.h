// Installation of a release on Linux: the package is the program's executable itself. It is
// streamed into a temporary file beside the running executable, its minisign signature is
// checked against the configured key, it is flushed to disk and renamed over the executable;
// then the model server is stopped and the new program takes over the process with the same
// arguments. Should that fail, the previous executable is put back and the old program keeps
// running, its model server free to start again.
//
// Runs on the caller's thread; the piece callback runs there too, between two reads.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "updater/feed.h"
#include "updater/http.h"
#include "updater/state.h"

namespace km::updater {

// The program being replaced and how it is handed over; the program builds the real one, tests
// a scripted one.
struct InstallTarget {
  std::filesystem::path executable;
  std::vector<std::string> args;  // without the program path
  // Stops the model server child before the new program starts; may be empty.
  std::function<void()> stop_model_server;
  // Lets the model server start again when the new program did not start; may be empty.
  std::function<void()> resume_model_server;
  // Replaces the process with the program. The real one returns only with a failure; a
  // scripted one may return success, meaning the new program has taken over.
  std::function<UpdateResult<void>(const std::filesystem::path& program,
                                   const std::vector<std::string>& args)>
      exec;
};

// exec of the program with the arguments and this process's environment; returns only with the
// failure the system gave. The new program gets only the standard input, output and error of
// this one.
UpdateResult<void> exec_program(const std::filesystem::path& program,
                                const std::vector<std::string>& args);

// As exec_program, with the given "NAME=value" entries added to the environment (in place of
// any of the same name).
UpdateResult<void> exec_program_with_environment(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 std::span<const std::string> additions);

// The target of this process: /proc/self/exe, the given arguments, exec_program.
InstallTarget running_program_target(std::vector<std::string> args,
                                     std::function<void()> stop_model_server,
                                     std::function<void()> resume_model_server);

// Downloads, verifies and installs the release; with the real exec it returns only with a
// failure, and then the executable is the one that was there before. The package is fetched
// only over https, redirects included. A stop ends the download at once; one that comes after
// it leaves the executable as it is, so a program that is ending is not replaced under itself.
UpdateResult<void> download_and_install(const ReleaseRecord& release, const FeedConfig& config,
                                        const InstallTarget& target, const PieceCallback& on_piece,
                                        std::stop_token stop = {});

// Removes what earlier installations left beside the executable: the previous program kept
// until the new one had started, and the packages of downloads that a program's end (a crash,
// a kill) cut off. A package another program is still writing is left alone.
void remove_install_leftovers(const std::filesystem::path& executable);

}  // namespace km::updater
