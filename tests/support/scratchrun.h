// A test that runs one program in a scratch folder of its own.
#pragma once

#include "runprogram.h"

#include <gtest/gtest.h>

class scratchruntest : public ::testing::Test {
protected:
    explicit scratchruntest(std::string path) : path(std::move(path)) {}
    scratchdir dir;
    runresult run(const std::vector<std::string> &args, runoptions opt = {})
    {
        opt.cwd = dir.path;
        return runprogram(path, args, opt);
    }
    void put(const std::string &name, const std::string &data) { writefile(dir / name, data); }

private:
    std::string path;
};
