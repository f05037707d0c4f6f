// The pages --write-pages keeps: never through a link, never over a file.
#include "catalogue/page_archive.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "catalogue/control_escape.h"

namespace lichuan {
namespace {

// A fresh directory under the system's temporary one.
std::filesystem::path ScratchDirectory() {
  char pattern[] = "/tmp/catalogue-test-XXXXXX";
  return mkdtemp(pattern);
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(PageArchive, NeverWritesThroughALinkNorOverAFile) {
  const std::filesystem::path scratch = ScratchDirectory();
  const std::filesystem::path pages = scratch / "pages", target = scratch / "precious";
  std::ofstream(target) << "keep me";
  PageArchive archive(pages.string());
  ASSERT_TRUE(archive.Ready()) << archive.Problem();
  // Planted after the directory was found empty, as another user could.
  std::filesystem::create_symlink(target, pages / "000001-hop1.html");
  HopRecord hop;
  hop.hop = 1;
  hop.address = "http://a/1";
  EXPECT_EQ(archive.Save(1, "http://a/1", hop, "page one", hop.link), "");
  EXPECT_TRUE(archive.Failed());
  EXPECT_EQ(archive.Failure(), "cannot write " + pages.string() + "/000001-hop1.html: File exists");
  EXPECT_EQ(Contents(target), "keep me");
  archive.Finish();
  EXPECT_EQ(Contents(pages / "index.tsv"), "file\tnumber\taddress\thop\thop address\tstatus\thop outcome\n");

  // A directory that holds anything is refused; an empty one is taken.
  const PageArchive again(pages.string());
  EXPECT_FALSE(again.Ready());
  EXPECT_EQ(again.Problem(), pages.string() + " already holds files; give an empty or a new directory");
  std::filesystem::create_directory(scratch / "empty");
  PageArchive empty((scratch / "empty").string());
  ASSERT_TRUE(empty.Ready());
  hop.status = 200;
  hop.link = "/soft/1.html";
  EXPECT_EQ(empty.Save(7, "http://a/1", hop, "page", hop.link), "000007-hop1.html");
  EXPECT_EQ(Contents(scratch / "empty" / "000007-hop1.html"), "page");
  EXPECT_EQ(Contents(scratch / "empty" / "index.tsv"),
            "file\tnumber\taddress\thop\thop address\tstatus\thop outcome\n"
            "000007-hop1.html\t7\thttp://a/1\t1\thttp://a/1\t200\tlink /soft/1.html\n");
  // A signed address of 300 bytes is kept whole, where the record shows its start.
  const std::string signedLink = "http://cdn.example/a.zip?sig=" + std::string(271, 'f');
  hop.hop = 3;
  hop.link = ShownCp936(signedLink);
  ASSERT_NE(hop.link, signedLink);
  EXPECT_EQ(empty.Save(7, "http://a/1", hop, "page", signedLink), "000007-hop3.html");
  empty.Finish();
  EXPECT_NE(Contents(scratch / "empty" / "index.tsv").find("\tlink " + signedLink + "\n"), std::string::npos);
  std::filesystem::remove_all(scratch);
}

// What the index escapes (tabs, line breaks, controls, bytes that are not
// UTF-8, backslashes) reads back as it was saved.
TEST(PageArchive, ItsIndexReadsBackAsWritten) {
  const struct {
    std::string typed, hopAddress;
    Text link;          // CP936; none when the hop failed
    std::string shown;  // the link read back, UTF-8
  } cases[] = {
      {"http://a/1", "http://a/1", "/soft/1.html", "/soft/1.html"},
      {"http://a/\tb\\x41", "http://a/\\", "/d\\n\\u2029", "/d\\n\\u2029"},
      {"http://a/\x1b[2J\r\n", "http://a/\xc2\x85", "/x\t\x7f", "/x\t\x7f"},
      {"http://a/invoice\u202epiz.exe", "http://a/\xff\xfe", "/\xcf\xc2\xd4\xd8.zip", "/\u4e0b\u8f7d.zip"},
      {"http://a/failed", "http://a/failed", "", ""},
  };
  const std::filesystem::path scratch = ScratchDirectory();
  PageArchive archive((scratch / "pages").string());
  ASSERT_TRUE(archive.Ready()) << archive.Problem();
  for (size_t i = 0; i < std::size(cases); ++i) {
    HopRecord hop;
    hop.hop = static_cast<int>(i % 3) + 1;
    hop.address = cases[i].hopAddress;
    hop.status = 200;
    if (cases[i].link.empty()) hop.fetchFailure = "connection refused";
    archive.Save(std::size(cases) - i, cases[i].typed, hop, "page", cases[i].link);
  }
  archive.Finish();
  std::string problem;
  const std::optional<std::vector<PageIndexLine>> lines =
      ReadPageIndex((scratch / "pages").string(), problem);
  ASSERT_TRUE(lines) << problem;
  ASSERT_EQ(lines->size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const PageIndexLine& line = (*lines)[std::size(cases) - 1 - i];  // in the catalogue's order
    EXPECT_EQ(line.number, std::size(cases) - i) << i;
    EXPECT_EQ(line.hop, static_cast<int>(i % 3) + 1) << i;
    const std::string page =
        "00000" + std::to_string(std::size(cases) - i) + "-hop" + std::to_string(line.hop) + ".html";
    EXPECT_EQ(line.file, cases[i].link.empty() ? "-" : page) << i;
    EXPECT_EQ(UnescapeControls(line.address), cases[i].typed) << i;
    EXPECT_EQ(UnescapeControls(line.hopAddress), cases[i].hopAddress) << i;
    EXPECT_EQ(FoundLink(line), !cases[i].link.empty()) << i;
    EXPECT_EQ(IndexedLink(line).value_or("none"), cases[i].link.empty() ? "none" : cases[i].shown) << i;
  }
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace lichuan
