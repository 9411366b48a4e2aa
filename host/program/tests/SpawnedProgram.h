// The built veltrona program run beside a test: its output on a pipe, read line by line, stopped
// by its process id.
#pragma once

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// The constructor starts the program; Line and Rest read its combined output, and Stop or the
// destructor ends it. A failed pipe leaves out null, so both readers return "".
struct SpawnedProgram
{
    pid_t pid = -1;
    std::FILE* out = nullptr;

    explicit SpawnedProgram(std::vector<std::string> arguments)
    {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return;
        arguments.insert(arguments.begin(), VELTRONA_EXECUTABLE);
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output and standard error share one pipe, so lines arrive in the order they
        // were written.
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
        // The child closes the read end. In the parent, closing the write end (after spawning)
        // lets the reader see end of file once the program exits.
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        out = ::fdopen(pipeEnds[0], "r");
    }
    ~SpawnedProgram()
    {
        Stop();
        if (out)
            std::fclose(out);
    }
    std::string Line()
    {
        char buffer[512]{};
        // One fgets reads at most 511 characters, so a longer line comes back in pieces; on end of
        // file it returns "".
        return out && std::fgets(buffer, sizeof buffer, out) ? buffer : "";
    }
    std::string Rest()
    {
        std::string text;
        char buffer[512];
        while (out && std::fgets(buffer, sizeof buffer, out))
            text += buffer;
        return text;
    }
    int Stop()
    {
        // pid is -1 after the first Stop, so the destructor's call does nothing.
        if (pid <= 0)
            return -1;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};
