// The fetch's contract with a sound server: how it reads the body, what it
// sends, what it tells. Every way a fetch fails, and what a misbehaving
// server can do, is download_link_resolver_hostile_site_test's.

#include "web/page_fetch.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/compression.h"
#include "tests/support/fetch_options.h"
#include "tests/support/raw_http_server.h"

namespace lichuan {
namespace {

using test_support::Answers;
using test_support::Compressed;
using test_support::RawHttpServer;
using test_support::Response;
using test_support::SendAll;
using test_support::WithTimeout;

// Every outcome-level test goes through here with a ten-second timeout, so a server that never
// answers fails the test instead of hanging it; the plain FetchPage calls below pass no options.
FetchOutcome Fetch(const std::string& url) {
  return FetchPageWithOutcome(url, WithTimeout(std::chrono::seconds(10)));
}

// 中文 in CP936 and UTF-8.
constexpr std::string_view kChineseGbk = "\xD6\xD0\xCE\xC4";
// The same two characters in both encodings: a UTF-8 body must come back as these CP936 bytes,
// since the fetch hands every decoded body on in CP936.
constexpr std::string_view kChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";

TEST(FetchPage, DecodesTheBodyByItsDeclaredCharset) {
  // Each row gives the headers added to a 200 response, the raw body bytes and the CP936 text
  // expected back.
  struct Case {
    const char* what;
    std::string headers, body;
    Text expected;
  };
  const std::string gbk(kChineseGbk), utf8(kChineseUtf8);
  // The rows trace one order of choice: a byte-order mark first, then the Content-Type charset,
  // then a meta in the first 1024 bytes, then an XML declaration, and otherwise UTF-8. For
  // example, the UTF-16LE row's bytes FF FE 2D 4E 87 65 read as U+4E2D U+6587 and come out as D6
  // D0 CE C4, which is kChineseGbk.
  const Case cases[] = {
      {"GBK header", "Content-Type: text/html; charset=GBK\r\n", "<p>" + gbk + "</p>", "<p>" + gbk + "</p>"},
      {"gb2312 label reads as GBK", "Content-Type: text/html; charset=\"gb2312\"\r\n", gbk, gbk},
      {"UTF-8 header", "Content-Type: text/html; charset=utf-8\r\n", "<p>" + utf8 + "</p>",
       "<p>" + gbk + "</p>"},
      {"header wins over meta", "Content-Type: text/html; charset=utf-8\r\n", "<meta charset=\"gbk\">" + utf8,
       "<meta charset=\"gbk\">" + gbk},
      {"meta charset only", "Content-Type: text/html\r\n", "<html><meta charset=gbk>" + gbk,
       "<html><meta charset=gbk>" + gbk},
      {"meta http-equiv only", "",
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gb2312\">" + gbk,
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gb2312\">" + gbk},
      {"meta past 1024 bytes is ignored", "", std::string(1100, ' ') + "<meta charset=gbk>" + utf8,
       std::string(1100, ' ') + "<meta charset=gbk>" + gbk},
      {"an XML declaration where no meta declares", "Content-Type: text/html\r\n",
       "<?xml version=\"1.0\" encoding=\"gbk\"?>" + gbk, "<?xml version=\"1.0\" encoding=\"gbk\"?>" + gbk},
      {"<?x in UTF-16 without a byte-order mark", "", std::string("<\0?\0x\0\x2D\x4E", 8),
       "<?x" + gbk.substr(0, 2)},
      {"nothing declared means UTF-8", "", utf8, gbk},
      {"UTF-8 byte-order mark", "", "\xEF\xBB\xBF" + utf8, gbk},
      {"UTF-16LE byte-order mark", "", std::string("\xFF\xFE\x2D\x4E\x87\x65", 6), gbk},
      {"unknown label falls through to UTF-8", "Content-Type: text/html; charset=x-nonsense\r\n", utf8, gbk},
      // The byte-order mark beats the header, which beats the <meta>.
      {"UTF-16BE mark beats a utf-16 label", "Content-Type: text/html; charset=utf-16\r\n",
       std::string("\xFE\xFF\x4E\x2D\x65\x87", 6), gbk},
      {"UTF-8 mark beats a gbk label", "Content-Type: text/html; charset=gbk\r\n", "\xEF\xBB\xBF" + utf8,
       gbk},
      {"a <meta> naming UTF-16 means UTF-8", "", "<meta charset=\"utf-16\">" + utf8,
       "<meta charset=\"utf-16\">" + gbk},
      // UTF-7 would let a page spell its quotes (and so its markers) as +ACI-.
      {"labels outside the web's table are ignored", "Content-Type: text/html; charset=utf-7\r\n",
       "+ACI-" + utf8, "+ACI-" + gbk},
      {"cp936 is not a web label", "Content-Type: text/html; charset=cp936\r\n", utf8, gbk},
      {"label with white space and case", "Content-Type: text/html; charset=\" GB2312 \"\r\n", gbk, gbk},
      {"Latin-1 label reads as windows-1252", "Content-Type: text/html; charset=iso-8859-1\r\n",
       "caf\xE9 \x80", "caf\xA8\xA6 \x80"},
      {"Big5", "Content-Type: text/html; charset=big5\r\n", "\xA4\xA4", gbk.substr(0, 2)},
      {"Shift_JIS", "Content-Type: text/html; charset=shift_jis\r\n", "\x92\x86", gbk.substr(0, 2)},
      {"EUC-KR", "Content-Type: text/html; charset=euc-kr\r\n", "a\xB0\xA1", "a?"},
      // Appended: GCC 12 at -O3 warns falsely (-Wrestrict) on "a" + s + "b".
      {"ISO-2022-JP", "Content-Type: text/html; charset=iso-2022-jp\r\n", "a\x1B$B\x43\x66\x1B(Bb",
       "a" + gbk.substr(0, 2).append("b")},
      {"an encoding the web refuses", "Content-Type: text/html; charset=hz-gb-2312\r\n", "abc", "?"},
      {"GB18030 four-byte character", "Content-Type: text/html; charset=gb18030\r\n",
       "a\x81\x30\x81\x30"
       "b",
       "a?b"},
      {"invalid GBK pair", "Content-Type: text/html; charset=gbk\r\n",
       "a\x81\x7F"
       "b",
       "a?\x7F"
       "b"},
      {"UTF-16 lone surrogate", "Content-Type: text/html; charset=utf-16le\r\n",
       std::string("a\0\x00\xD8"
                   "b\0",
                   6),
       "a?b"},
      {"UTF-8 cut inside a character", "", "ab\xE4\xB8", "ab?"},
      {"invalid UTF-8 becomes ?", "Content-Type: text/html; charset=utf-8\r\n",
       "a\xFF"
       "b",
       "a?b"},
      {"no CP936 mapping becomes ?", "",
       "a\xF0\x9F\x98\x80"
       "b",
       "a?b"},
      // Nothing after a NUL is searched, markers included.
      {"cut at the first NUL", "", std::string("before\0after", 12), "before"},
  };
  // A new server for each row, so no response or recorded head carries over from one case to the
  // next.
  for (const Case& c : cases) {
    RawHttpServer server(Answers(Response("200 OK", c.headers, c.body)));
    const FetchOutcome outcome = Fetch(server.Url("/page"));
    EXPECT_EQ(outcome.body, c.expected) << c.what;
    // Bytes turned into "?" still count as a successful fetch; decoding trouble never shows up as
    // a failure.
    EXPECT_EQ(outcome.failure, "") << c.what;
  }
}

TEST(FetchPage, SendsAPlainGetOfTheAddress) {
  struct Case {
    const char* what;
    // Url pastes this onto the server's address as it stands, so the fetch, not the test, does the
    // encoding.
    std::string path;    // as typed, in CP936
    std::string target;  // the request line's
  };
  const Case cases[] = {
      // "." and ".." segments go out as given; 中文 typed in the address goes
      // out as UTF-8, percent-encoded.
      {"dot segments, Chinese and a space in the query",
       "/soft/./a/../" + std::string(kChineseGbk) + "?a=1 2", "/soft/./a/../%E4%B8%AD%E6%96%87?a=1%202"},
      // Spaces and quotes stay inside the request line.
      {"a space in the path and quotes in the query", "/down 1.html?q=\"x\"&y='z'",
       "/down%201.html?q=%22x%22&y=%27z%27"},
  };
  for (const Case& c : cases) {
    RawHttpServer server(Answers(Response("200 OK", "", "ok")));
    // FetchPage returns only the body; the request that was sent is read back from the server.
    EXPECT_EQ(FetchPage(server.Url(c.path)), "ok") << c.what;
    const std::vector<std::string> heads = server.RequestHeads();
    // ASSERT rather than EXPECT, because heads[0] below must not be read from an empty vector.
    ASSERT_EQ(heads.size(), 1u) << c.what;
    const std::string& head = heads[0];
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET " + c.target + " HTTP/1.1") << c.what;
    // Exactly these headers: the host and libcurl's Accept and Accept-Encoding.
    std::vector<std::string> names;
    // Walks the header lines. It starts just past the request line's CRLF and stops at the blank
    // line that ends the head, or at the end of the string. Each step keeps the text up to the
    // first colon. For example, "GET / HTTP/1.1\r\nHost: x\r\n\r\n" gives {"Host"}.
    for (size_t at = head.find("\r\n") + 2; at < head.size() && head.compare(at, 2, "\r\n") != 0;
         at = head.find("\r\n", at) + 2)
      names.push_back(head.substr(at, head.find(':', at) - at));
    // The vector comparison also fixes the headers' order, so reordering or adding any header
    // breaks this row.
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "Accept-Encoding"})) << c.what;
  }
}

// An error status is no failure: its body is the page.
TEST(FetchPage, KeepsTheBodyOfAnErrorStatus) {
  struct Case {
    const char* status;
    long code;
  };
  for (const Case& c : {Case{"404 Not Found", 404}, Case{"500 Internal Server Error", 500}}) {
    RawHttpServer server(Answers(Response(c.status, "Content-Type: text/html\r\n", "<p>not here</p>")));
    const FetchOutcome outcome = Fetch(server.Url("/missing"));
    EXPECT_EQ(outcome.body, "<p>not here</p>") << c.status;
    EXPECT_EQ(outcome.failure, "") << c.status;
    // The code is still reported, although failure is empty.
    EXPECT_EQ(outcome.status, c.code);
    EXPECT_EQ(FetchPage(server.Url("/missing")), "<p>not here</p>") << c.status;
  }
}

TEST(FetchPage, DecodesCompressedBodies) {
  // 5000 repeated bytes shrink well under compression. The UTF-8 text with no declared charset
  // shows the body is inflated before its charset is decoded.
  const std::string page = "<p>" + std::string(kChineseUtf8) + "</p>" + std::string(5000, 'x');
  for (const bool gzip : {true, false}) {
    const std::string encoding = gzip ? "gzip" : "deflate";
    RawHttpServer server(
        Answers(Response("200 OK", "Content-Encoding: " + encoding + "\r\n", Compressed(page, gzip))));
    EXPECT_EQ(FetchPage(server.Url("/z")), "<p>" + std::string(kChineseGbk) + "</p>" + std::string(5000, 'x'))
        << (gzip ? "gzip" : "deflate");
  }
}

TEST(FetchPage, TellsTheStatusTheAddressAfterRedirectsAndTheCharset) {
  // Any head naming /moved gets a 301 to /busy. Every other request, including the followed
  // redirect, gets the 503 with a big5 charset and Retry-After.
  RawHttpServer server([](int socket, const std::string& head) {
    if (head.find("/moved") != std::string::npos)
      SendAll(socket, Response("301 Moved Permanently", "Location: /busy\r\n", ""));
    else
      SendAll(socket, Response("503 Service Unavailable",
                               "Content-Type: text/html; charset=big5\r\nRetry-After: 7\r\n", "busy"));
  });
  const FetchOutcome outcome = Fetch(server.Url("/moved"));
  EXPECT_EQ(outcome.failure, "");
  EXPECT_EQ(outcome.body, "busy");
  // The status, address and headers reported are those of the last response in the redirect chain,
  // not the first.
  EXPECT_EQ(outcome.status, 503);
  EXPECT_EQ(outcome.finalAddress, server.Url("/busy"));
  // The charset comes back under its canonical name "Big5", not as the lowercase label the server
  // sent.
  EXPECT_EQ(outcome.charset, "Big5");
  EXPECT_EQ(outcome.retryAfter, "7");
  // Nothing listens on this port, so no response arrives and the status stays 0.
  const FetchOutcome refused = Fetch("http://127.0.0.1:" + std::to_string(test_support::ClosedPort()) + "/");
  EXPECT_EQ(refused.status, 0);
}

}  // namespace
}  // namespace lichuan
