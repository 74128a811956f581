// Child-process runs of the program through files for its three standard streams.
#include "driver/run_program.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Starts the program in a forked child and returns its two output streams with the way it ended.
// The script goes in through one scratch file and the output comes back through two others, so the
// parent can simply wait and read afterwards: there is no pipe that could fill up and block the
// child.
extern char** environ;

namespace gorx_test {

namespace {

// A final newline adds no empty line, but blank lines inside count: "a\n\nb\n" gives "a", "", "b",
// and empty text gives no lines.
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
        path = std::string(dir && *dir ? dir : "/tmp") + "/gorx_driver_test_XXXXXX";
        // mkstemp overwrites the X's in place, so path then holds the real name, by which the file
        // is reopened later.
        const int fd = mkstemp(path.data());
        if (fd < 0) throw std::runtime_error("cannot create a scratch file");
        close(fd);
    }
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
    return run_reconstruct(script, args, {});
}

program_run run_reconstruct(std::string_view script, const std::vector<std::string>& args,
                            const child_setup& setup) {
    temp_file input, output, error;
    {
        // The inner scope closes the stream, so the script is flushed before the child opens the
        // file.
        std::ofstream in(input.path, std::ios::binary);
        in.write(script.data(), static_cast<std::streamsize>(script.size()));
    }
    std::vector<std::string> words{GORX_RECONSTRUCT_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into words, which must not change from here until execve.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> names(setup.environment);
    std::vector<char*> envp;
    // Added entries precede the inherited ones, so a lookup from the front finds them first when a
    // name occurs twice.
    for (auto& e : names) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    // Everything the child needs is made before the fork: it only opens, redirects and starts.
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(input.path.c_str(), O_RDONLY);
        const int out = open(output.path.c_str(), O_WRONLY | O_TRUNC);
        const int err = open(error.path.c_str(), O_WRONLY | O_TRUNC);
        // Leaving through _exit skips the destructors, which would delete the scratch files the
        // parent still has to read. Status 126 means the redirection failed, 127 that execve did.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        close(in);
        close(out);
        close(err);
        if (setup.in_child)
            if (const int status = setup.in_child(); status != 0) _exit(status);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    program_run run;
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    int wait_status = 0;
    // An interrupted wait is repeated, since the output is complete only once the child has ended.
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) run.signal = WTERMSIG(wait_status);
    run.out = output.read();
    run.err = error.read();
    return run;
}

} // namespace gorx_test
