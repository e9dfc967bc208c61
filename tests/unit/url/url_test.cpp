#include "support/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace yarvo {
namespace {

// One parse: input, optional base, and the expected href (nullopt = the
// input must be refused).
struct Case {
  std::string input;
  std::optional<std::string> base;
  std::optional<std::string> href;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::optional<Url> base;
    if (c.base) {
      base = parse_url(*c.base);
      ASSERT_TRUE(base) << "base " << *c.base;
    }
    auto url = parse_url(c.input, base ? &*base : nullptr);
    if (!c.href) {
      EXPECT_FALSE(url) << "input [" << c.input << "] gave " << url->href();
      continue;
    }
    ASSERT_TRUE(url) << "input [" << c.input
                     << "] refused: " << parse_url_checked(c.input, base ? &*base : nullptr).error();
    EXPECT_EQ(url->href(), *c.href) << "input [" << c.input << "]";
    // A serialised URL must parse back to itself.
    auto again = parse_url(url->href());
    ASSERT_TRUE(again) << url->href();
    EXPECT_EQ(again->href(), *c.href);
  }
}

constexpr std::nullopt_t kRefused = std::nullopt;
constexpr std::nullopt_t kNoBase = std::nullopt;

TEST(urlParse, WhitespaceControlsAndSlashes) {
  expect_cases({
      {"https://example.com/", kNoBase, "https://example.com/"},
      {"  https://example.com  ", kNoBase, "https://example.com/"},
      {"\x01\x1f https://example.com/\x7f", kNoBase, "https://example.com/%7F"},
      {"\t https://exa\nmple.com/p\ra\t ", kNoBase, "https://example.com/pa"},
      {"ht\ttp\ns://example.com/a\tb?c\nd#e\rf", kNoBase, "https://example.com/ab?cd#ef"},
      {"https:\\\\example.com\\a\\b", kNoBase, "https://example.com/a/b"},
      {"https:example.com", kNoBase, "https://example.com/"},
      {"https:////example.com///", kNoBase, "https://example.com///"},
      {"HTTPS://EXAMPLE.COM/Path", kNoBase, "https://example.com/Path"},
      {"https://example.com", kNoBase, "https://example.com/"},
      // Backslashes are only slashes for special schemes.
      {"foo://host\\a\\b", kNoBase, kRefused},
      {"foo://host/a\\b", kNoBase, "foo://host/a\\b"},
  });
}

TEST(urlParse, DomainHosts) {
  expect_cases({
      {"https://%65xample.com", kNoBase, "https://example.com/"},
      {"https://EX%41MPLE.com", kNoBase, "https://example.com/"},
      {"https://\xEF\xBD\x85\xEF\xBD\x98\xEF\xBD\x81\xEF\xBD\x8D\xEF\xBD\x90\xEF\xBD\x8C\xEF\xBD\x85.com",
       kNoBase, "https://example.com/"},
      {"https://example\xEF\xBC\x8E"
       "com/",
       kNoBase, "https://example.com/"},  // full-width full stop
      {"https://a\xE3\x80\x82"
       "b/",
       kNoBase, "https://a.b/"},  // ideographic full stop
      {"https://B\xC3\xBC"
       "cher.de/",
       kNoBase, "https://xn--bcher-kva.de/"},
      {"https://fa\xC3\x9F.de/", kNoBase, "https://xn--fa-hia.de/"},  // not transitional
      {"https://%C3%BC.com/", kNoBase, "https://xn--tda.com/"},
      {"https://XN--TDA.com/", kNoBase, "https://xn--tda.com/"},
      {"https://e\xCC\x81.com/", kNoBase, "https://xn--9ca.com/"},  // composed first
      {"https://example.com./", kNoBase, "https://example.com./"},
      {"https://example.com../", kNoBase, "https://example.com../"},
      {"https://a_b.-c-.com/", kNoBase, "https://a_b.-c-.com/"},
      {"https://a..b/", kNoBase, "https://a..b/"},
      {"https://exa mple.com", kNoBase, kRefused},
      {"https://exa%20mple.com", kNoBase, kRefused},
      {"https://exa%mple.com", kNoBase, kRefused},
      {"https://host%2Fx/", kNoBase, kRefused},
      {"https://a<b/", kNoBase, kRefused},
      {"https://a^b/", kNoBase, kRefused},
      {"https://a%00b/", kNoBase, kRefused},
      {"https://a%7Fb/", kNoBase, kRefused},
      {"https://%C2%AD/", kNoBase, kRefused},                 // maps to nothing: empty host
      {"https://%FF/", kNoBase, kRefused},                    // not UTF-8
      {"https://xn--a.com/", kNoBase, "https://xn--a.com/"},  // ASCII names are kept, Punycode or not
      {"https://", kNoBase, kRefused},
      {"https://:443/", kNoBase, kRefused},
      {"https:///", kNoBase, kRefused},
  });
}

TEST(urlParse, Ipv4Hosts) {
  expect_cases({
      {"https://0x7f.1/", kNoBase, "https://127.0.0.1/"},
      {"http://127.1", kNoBase, "http://127.0.0.1/"},
      {"http://0300.0250.0.1/", kNoBase, "http://192.168.0.1/"},
      {"http://0X0A.0x00000001/", kNoBase, "http://10.0.0.1/"},
      {"http://4294967295/", kNoBase, "http://255.255.255.255/"},
      {"http://1.16777215/", kNoBase, "http://1.255.255.255/"},
      {"http://0x.0x.0/", kNoBase, "http://0.0.0.0/"},
      {"http://1.2.3.4./", kNoBase, "http://1.2.3.4/"},
      {"http://%31.2.3.4/", kNoBase, "http://1.2.3.4/"},
      {"http://\xEF\xBC\x91.2.3.4/", kNoBase, "http://1.2.3.4/"},  // full-width digit
      {"http://1.2.3.4/", kNoBase, "http://1.2.3.4/"},
      {"http://1.2.3.4.5", kNoBase, kRefused},
      {"http://1.2.3.4.5.com/", kNoBase, "http://1.2.3.4.5.com/"},
      {"http://4294967296/", kNoBase, kRefused},
      {"http://256.0.0.1/", kNoBase, kRefused},
      {"http://1.256.1/", kNoBase, kRefused},
      {"http://1.16777216/", kNoBase, kRefused},
      {"http://09.1/", kNoBase, kRefused},
      {"http://1..2/", kNoBase, kRefused},
      {"http://foo.09/", kNoBase, kRefused},
      {"http://foo.0x4/", kNoBase, kRefused},
      {"http://foo.0xg/", kNoBase, "http://foo.0xg/"},
      {"http://99999999999999999999999/", kNoBase, kRefused},
      // Non-special hosts are opaque: no numeric rewriting.
      {"foo://0x7f.1/", kNoBase, "foo://0x7f.1/"},
  });
}

TEST(urlParse, Ipv6Hosts) {
  expect_cases({
      {"http://[::1]/", kNoBase, "http://[::1]/"},
      {"http://[0:0:0:0:0:0:0:1]", kNoBase, "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", kNoBase, "http://[1:0:0:2::3]/"},
      {"http://[1:0:0:0:2:0:0:3]/", kNoBase, "http://[1::2:0:0:3]/"},  // first of equal runs
      {"http://[1:0:3:4:5:6:7:8]/", kNoBase, "http://[1:0:3:4:5:6:7:8]/"},
      {"http://[1:2:3:4:5:6:7:0]/", kNoBase, "http://[1:2:3:4:5:6:7:0]/"},
      {"http://[ABCD:0000::]/", kNoBase, "http://[abcd::]/"},
      {"http://[::]/", kNoBase, "http://[::]/"},
      {"http://[::ffff:192.168.0.1]/", kNoBase, "http://[::ffff:c0a8:1]/"},
      {"http://[0001:002:03:4::]:8080/", kNoBase, "http://[1:2:3:4::]:8080/"},
      {"foo://[::1]/", kNoBase, "foo://[::1]/"},
      {"https://[::1", kNoBase, kRefused},
      {"http://[::1::]/", kNoBase, kRefused},
      {"http://[:1]/", kNoBase, kRefused},
      {"http://[1:]/", kNoBase, kRefused},
      {"http://[1:2:3:4:5:6:7]/", kNoBase, kRefused},
      {"http://[1:2:3:4:5:6:7:8:9]/", kNoBase, kRefused},
      {"http://[12345::]/", kNoBase, kRefused},
      {"http://[::1.2.3]/", kNoBase, kRefused},
      {"http://[::01.2.3.4]/", kNoBase, kRefused},
      {"http://[::256.2.3.4]/", kNoBase, kRefused},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", kNoBase, kRefused},
      {"http://[::1]x/", kNoBase, kRefused},
      {"http://[g::]/", kNoBase, kRefused},
  });
}

TEST(urlParse, UserinfoAndPorts) {
  expect_cases({
      {"https://user:pw@host/", kNoBase, "https://user:pw@host/"},
      {"https://a@b@c/", kNoBase, "https://a%40b@c/"},
      {"https://user:@host/", kNoBase, "https://user@host/"},
      {"https://:pw@host/", kNoBase, "https://:pw@host/"},
      {"https://@host/", kNoBase, "https://host/"},
      {"https://u s:p:w;@host", kNoBase, "https://u%20s:p%3Aw%3B@host/"},
      {"https://\xC3\xBC@host/", kNoBase, "https://%C3%BC@host/"},
      {"https://user@/", kNoBase, kRefused},
      {"https://user@:1/", kNoBase, kRefused},
      {"https://host:443/", kNoBase, "https://host/"},
      {"https://host:0443/", kNoBase, "https://host/"},
      {"https://host:8443/", kNoBase, "https://host:8443/"},
      {"https://host:/", kNoBase, "https://host/"},
      {"https://host:65535", kNoBase, "https://host:65535/"},
      {"http://host:80/", kNoBase, "http://host/"},
      {"http://host:443/", kNoBase, "http://host:443/"},
      {"wss://host:443/", kNoBase, "wss://host/"},
      {"ftp://host:21/", kNoBase, "ftp://host/"},
      {"foo://host:443/", kNoBase, "foo://host:443/"},
      {"https://host:65536/", kNoBase, kRefused},
      {"https://host:99999999999999999999/", kNoBase, kRefused},
      {"https://host:8a/", kNoBase, kRefused},
      {"https://host:-1/", kNoBase, kRefused},
      {"https://host:1:2/", kNoBase, kRefused},
  });
}

TEST(urlParse, PathsQueriesAndFragments) {
  expect_cases({
      {"https://h/a/b/../c", kNoBase, "https://h/a/c"},
      {"https://h/a/./b/", kNoBase, "https://h/a/b/"},
      {"https://h/a/%2e%2E/b", kNoBase, "https://h/b"},
      {"https://h/a/.%2e", kNoBase, "https://h/"},
      {"https://h/a/b/..", kNoBase, "https://h/a/"},
      {"https://h/a/.", kNoBase, "https://h/a/"},
      {"https://h/a/%2e", kNoBase, "https://h/a/"},
      {"https://h/../../x", kNoBase, "https://h/x"},
      {"https://h/a/..?q", kNoBase, "https://h/?q"},
      {"https://h/a/...", kNoBase, "https://h/a/..."},
      {"https://h/a%2fb", kNoBase, "https://h/a%2fb"},
      {"https://h/a b/{c}`\"<>^|", kNoBase, "https://h/a%20b/%7Bc%7D%60%22%3C%3E%5E|"},
      {"https://h/?a^b#c^d", kNoBase, "https://h/?a^b#c^d"},  // "^" is encoded in paths only
      {"https://h/\xC3\xBC", kNoBase, "https://h/%C3%BC"},
      {"https://h/\xFF", kNoBase, "https://h/%EF%BF%BD"},
      {"https://h/%zz%4", kNoBase, "https://h/%zz%4"},
      {"https://h/?a b\"c'd<e>#`", kNoBase, "https://h/?a%20b%22c%27d%3Ce%3E#%60"},
      {"foo://h/?a b'c", kNoBase, "foo://h/?a%20b'c"},
      {"https://h/?q?r/s", kNoBase, "https://h/?q?r/s"},
      {"https://h/#a b`c\"{}", kNoBase, "https://h/#a%20b%60c%22{}"},
      {"https://h/?q#f#g", kNoBase, "https://h/?q#f#g"},
      {"https://h/?#", kNoBase, "https://h/?#"},
      {"https://h#", kNoBase, "https://h/#"},
  });
}

TEST(urlParse, RelativeReferences) {
  const std::string base = "https://example.com/dir/page.html?x#y";
  expect_cases({
      {"//other/p", base, "https://other/p"},
      {"\\\\other\\p", base, "https://other/p"},
      {"/p", base, "https://example.com/p"},
      {"?q", base, "https://example.com/dir/page.html?q"},
      {"#f", base, "https://example.com/dir/page.html?x#f"},
      {"../x", base, "https://example.com/x"},
      {"../../../x", base, "https://example.com/x"},
      {"x", base, "https://example.com/dir/x"},
      {"./", base, "https://example.com/dir/"},
      {"", base, "https://example.com/dir/page.html?x"},
      {"  \t", base, "https://example.com/dir/page.html?x"},
      {"https:p", base, "https://example.com/dir/p"},
      {"https:/p", base, "https://example.com/p"},
      {"http:p", base, "http://p/"},
      {"https://user@other:8443/z", base, "https://user@other:8443/z"},
      {"mailto:x", base, "mailto:x"},
      {"1:x", base, "https://example.com/dir/1:x"},  // a scheme starts with a letter
      {"//", base, kRefused},
      {"//user@/", base, kRefused},
      {"x", kNoBase, kRefused},
      {"", kNoBase, kRefused},
      {"/p", kNoBase, kRefused},
      // Relative references keep the base's userinfo and port.
      {"p", "https://u:pw@h:8443/a/b", "https://u:pw@h:8443/a/p"},
      {"//h2", "https://u:pw@h:8443/a/b", "https://h2/"},
  });
}

TEST(urlParse, NonSpecialSchemes) {
  const std::string asset = "yarvo-asset://localhost/dir/index.html";
  expect_cases({
      {"yarvo-asset://localhost/index.html", kNoBase, "yarvo-asset://localhost/index.html"},
      {"Yarvo-Asset://LocalHost/a/../b", kNoBase, "yarvo-asset://LocalHost/b"},
      {"app.js?v=1", asset, "yarvo-asset://localhost/dir/app.js?v=1"},
      {"../x", asset, "yarvo-asset://localhost/x"},
      {"/img/a b.png", asset, "yarvo-asset://localhost/img/a%20b.png"},
      {"#top", asset, "yarvo-asset://localhost/dir/index.html#top"},
      {"//other/p", asset, "yarvo-asset://other/p"},
      {"foo://", kNoBase, "foo://"},
      {"foo://h", kNoBase, "foo://h"},
      {"foo://h:99/p", kNoBase, "foo://h:99/p"},
      {"foo://%41%zz\xC3\xBC/", kNoBase, "foo://%41%zz%C3%BC/"},
      {"foo:/a/../b", kNoBase, "foo:/b"},
      {"foo:/.//not-a-host/", kNoBase, "foo:/.//not-a-host/"},
      {"foo://ex ample/", kNoBase, kRefused},
      {"foo://a|b/", kNoBase, kRefused},
      {"foo://a%00b/", kNoBase, "foo://a%00b/"},  // opaque hosts are not decoded
      {"foo://a@/", kNoBase, kRefused},
      {"foo://h:x/", kNoBase, kRefused},
      // Opaque paths: copied with only controls and non-ASCII encoded.
      {"mailto:User@Example.com?subject=a b", kNoBase, "mailto:User@Example.com?subject=a%20b"},
      {"data:text/plain,a\xC3\xBC/../b", kNoBase, "data:text/plain,a%C3%BC/../b"},
      {"foo:", kNoBase, "foo:"},
      // A space just before "?" or "#" is encoded, or it would read back as
      // trailing space and be stripped.
      {"foo:a  b ?q", kNoBase, "foo:a  b%20?q"},
      {"foo:a \t#f", kNoBase, "foo:a%20#f"},
      {"foo:a%20?q", kNoBase, "foo:a%20?q"},
      {"#f", "mailto:x?q", "mailto:x?q#f"},
      {"y", "mailto:x", kRefused},
      {"?q", "mailto:x", kRefused},
  });
}

TEST(urlParse, FileUrls) {
  expect_cases({
      {"file:///home/u/a.txt", kNoBase, "file:///home/u/a.txt"},
      {"file://localhost/etc/x", kNoBase, "file:///etc/x"},
      {"file://LOCALHOST/etc/x", kNoBase, "file:///etc/x"},
      {"file://Host/x", kNoBase, "file://host/x"},
      {"file:/x", kNoBase, "file:///x"},
      {"file:x", kNoBase, "file:///x"},
      {"file:\\\\\\x\\y", kNoBase, "file:///x/y"},
      {"file:///a/../../b", kNoBase, "file:///b"},
      {"FILE:///C|/x", kNoBase, "file:///C:/x"},
      {"file:///C:/a/../..", kNoBase, "file:///C:/"},
      {"file://C:/x", kNoBase, "file:///C:/x"},
      {"b.txt", "file:///home/u/a.txt", "file:///home/u/b.txt"},
      {"/etc", "file:///home/u/a.txt", "file:///etc"},
      {"?q", "file:///home/u/a.txt", "file:///home/u/a.txt?q"},
      {"file://h\\ost/", kNoBase, "file://h/ost/"},
      {"file://ex ample/", kNoBase, kRefused},
      {"file://host:80/", kNoBase, kRefused},  // file URLs have no port
  });
}

TEST(urlParse, ComponentsOfAParsedUrl) {
  auto url = parse_url("HTTPS://us%65r:p@ss@Example.COM:8443/a/./b?q=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "us%65r");
  EXPECT_EQ(url->password, "p%40ss");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_FALSE(url->opaque_path);
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "frag");
  EXPECT_TRUE(url->special());

  auto bare = parse_url("https://example.com");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->port, std::nullopt);
  EXPECT_EQ(bare->path, "/");
  EXPECT_EQ(bare->query, std::nullopt);
  EXPECT_EQ(bare->fragment, std::nullopt);

  auto opaque = parse_url("mailto:a@b");
  ASSERT_TRUE(opaque);
  EXPECT_TRUE(opaque->opaque_path);
  EXPECT_EQ(opaque->path, "a@b");
  EXPECT_EQ(opaque->host, std::nullopt);
  EXPECT_FALSE(opaque->special());

  auto file = parse_url("file:///x");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->host, "");
}

TEST(urlParse, FailuresCarryADescription) {
  struct {
    std::string input, error;
  } cases[] = {
      {"https://", "empty host"},
      {"https://h:x/", "invalid port number"},
      {"https://h:70000/", "port number out of range"},
      {"x", "relative URL without a usable base"},
      {"http://1.2.3.4.5/", "invalid IPv4 address: too many parts"},
      {"http://[::1/", "invalid IPv6 address: no closing bracket"},
      {"http://a b/", "invalid domain character"},
  };
  for (const auto& c : cases) {
    auto url = parse_url_checked(c.input);
    ASSERT_FALSE(url) << c.input;
    EXPECT_EQ(url.error(), c.error) << c.input;
  }
}

TEST(urlOrigin, SerialisedOrigins) {
  struct {
    std::string input, origin;
  } cases[] = {
      {"https://Example.com:443/x?y", "https://example.com"},
      {"https://user:pw@example.com:8443/", "https://example.com:8443"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"wss://h/", "wss://h"},
      {"ftp://h:2121/", "ftp://h:2121"},
      {"yarvo-asset://localhost/index.html", "null"},
      {"file:///x", "file://"},
      {"file://host/x", "file://"},
      {"blob:https://h:8443/uuid?q#f", "https://h:8443"},
      {"blob:file:///x", "file://"},
      {"blob:wss://h/x", "null"},
      {"blob:yarvo-asset://localhost/x", "null"},
      {"blob:blob:https://h/x", "null"},
      {"blob:not a url", "null"},
      {"mailto:a@b", "null"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
}

TEST(urlPort, PortOrDefault) {
  struct {
    std::string input;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"https://h/", 443},
      {"https://h:443/", 443},
      {"https://h:8443/", 8443},
      {"http://h/", 80},
      {"ws://h/", 80},
      {"wss://h/", 443},
      {"ftp://h/", 21},
      {"file:///x", std::nullopt},
      {"foo://h/", std::nullopt},
      {"foo://h:5/", 5},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->port_or_default(), c.port) << c.input;
  }
  EXPECT_EQ(default_port("https"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("HTTPS"), std::nullopt);  // schemes are compared as parsed, in lower case
}

}  // namespace
}  // namespace yarvo
