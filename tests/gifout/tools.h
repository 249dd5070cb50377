// The command-line decoders of the gifout tests: the package that brings
// each, and a test skipped without it.
#pragma once

#include "runprogram.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs a command line of a decoder: its exit status, its standard error.
inline int runtool(const std::string &command, std::string &errtext)
{
    runresult r = runshell(command);
    errtext = r.err;
    return r.status;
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
