// Child-process runs of the program through files for its three standard streams.
#include "driver/run_program.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn below, so the child runs with the test's own environment.
extern char** environ;

namespace gorx_test {

namespace {

// A line break ends a line and does not start another: "a\n" and "a" both give one line, "a\n\n"
// gives "a" and an empty one, and empty text gives none.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A scratch file that disappears with the object.
struct temp_file {
    std::string path;
    temp_file() {
        const char* dir = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp.
        path = std::string(dir && *dir ? dir : "/tmp") + "/gorx_driver_test_XXXXXX";
        // mkstemp creates the file and overwrites the X's in path itself.
        const int fd = mkstemp(path.data());
        if (fd < 0) throw std::runtime_error("cannot create a scratch file");
        close(fd);
    }
    // Two copies would both remove the same file.
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    ~temp_file() { std::remove(path.c_str()); }
    std::string read() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

} // namespace

std::vector<std::string> program_run::err_lines() const {
    return split_lines(err);
}
std::vector<std::string> program_run::out_lines() const {
    return split_lines(out);
}

program_run run_reconstruct(std::string_view script, const std::vector<std::string>& args) {
    temp_file input, output, error;
    {
        // The inner scope closes the stream, so the script is fully written before the child opens
        // it.
        std::ofstream in(input.path, std::ios::binary);
        in.write(script.data(), static_cast<std::streamsize>(script.size()));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.path.c_str(), O_RDONLY, 0);
    // No O_CREAT is needed, as temp_file has already made the file.
    posix_spawn_file_actions_addopen(&actions, 1, output.path.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, error.path.c_str(), O_WRONLY | O_TRUNC, 0);
    std::vector<std::string> words{GORX_RECONSTRUCT_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into words, which must not change until the child is started.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Returns an error number directly; errno is not used.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    program_run run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    int wait_status = 0;
    // Repeats the wait when a signal interrupts it.
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    // Exit and signal exclude each other, so a killed child keeps status -1.
    if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) run.signal = WTERMSIG(wait_status);
    // Read only after the wait, when the child has finished writing.
    run.out = output.read();
    run.err = error.read();
    return run;
}

} // namespace gorx_test
