// Running the command-line decoders from the gifout tests: whether a tool is
// installed, a shell command's exit status and standard error, a file's
// bytes.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool findtool(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

std::string readfile(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command with its standard error in a file; gives the exit
// status and that file's text.
int run(const std::string &command, const std::string &errfile, std::string &errtext)
{
    int status = std::system((command + " 2> " + errfile).c_str());
    errtext = readfile(errfile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The Debian package that brings a tool.
inline std::string toolpackage(const std::string &name)
{
    if (name == "giftopnm")
        return "netpbm";
    if (name == "gifsicle")
        return "gifsicle";
    if (name == "convert" || name == "identify")
        return "imagemagick";
    return "giflib-tools";
}

#define NEEDTOOL(name)         \
    if (!findtool(name))       \
    GTEST_SKIP() << name " is not installed (Debian: " << toolpackage(name) << ")"

}  // namespace
