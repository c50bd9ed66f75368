#pragma once
// jetsql's standard output: one buffer written in large pieces.

#include <cstdio>
#include <string>

namespace jetsql {

class Out {
public:
    std::string buf;
    void flush_if_big() {
        if (buf.size() > (1u << 16)) flush();
    }
    void flush() {
        std::fwrite(buf.data(), 1, buf.size(), stdout);
        buf.clear();
    }
};

}  // namespace jetsql
