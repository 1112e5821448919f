#include "url.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    const char* address;
    const char* host;
    const char* hostWithPort;
    const char* path;
    int port;
};

TEST(UrlTest, AddressesSplitIntoHostPathAndPort) {
    const UrlCase cases[] = {
        {"http://Box.LOCAL:8080/A/b?x=1#f", "box.local", "box.local:8080", "/A/b?x=1#f", 8080},
        {"http://host", "host", "host", "/", 80},
        {"http://host/", "host", "host", "/", 80},
        {"http://host:/x", "host", "host:", "/x", 0},
        {"http://host:8080abc/", "host", "host:8080abc", "/", 8080},
        {"http://host/a:b", "host", "host", "/a:b", 80},
        {"host.example/dir", "host.example", "host.example", "/dir", 80},
        {"HTTP://Host/x", "http", "http:", "//Host/x", 0},
        {"https://host/x", "https", "https:", "//host/x", 0},
        {"http:///x", "", "", "///x", 80},
        // User information gets no special treatment.
        {"http://user:pass@host/p", "user", "user:pass@host", "/p", 0},
        {"http://user:8080x@host/p", "user", "user:8080x@host", "/p", 8080},
        // The host is searched for ignoring case; the path keeps its case.
        {"http://WWW.Example.org/Path", "www.example.org", "www.example.org", "/Path", 80},
        {"", "", "", "/", 80},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(update::UrlHost(c.address), c.host);
        EXPECT_EQ(update::UrlHost(c.address, true), c.hostWithPort);
        EXPECT_EQ(update::UrlPath(c.address), c.path);
        EXPECT_EQ(update::UrlPort(c.address), c.port);
    }
}

TEST(UrlTest, PortOutsideTheIntegerRangeSaturates) {
    EXPECT_EQ(update::UrlPort("http://h:99999999999/"), 2147483647);
    EXPECT_EQ(update::UrlPort("http://h:-5/"), -5);
    EXPECT_EQ(update::UrlPort("http://h:70000/"), 70000);  // passed on; the connection refuses it
}

}  // namespace
