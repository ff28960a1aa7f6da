#include <cstring>
#include <vector>

#include "io_test_support.h"
#include "vexil/filesystem.h"
#include "vexil/handles.h"
#include "vexil/stream.h"

namespace vx::iotest {
namespace {

// A stream over memory that records the size of every write, standing in for
// the other kinds of stream (network streams) that derive from vxStream.  A
// sink (like an open connection) never reports its end.
class MemoryStream final : public vxStream {
 public:
  explicit MemoryStream(std::string data) : vxStream(0), data_(std::move(data)) {}
  MemoryStream() : vxStream(0), sink_(true) {}
  int32_t read(void* buf, int32_t count) override {
    if (count <= 0) return 0;
    const int32_t n = int32_t(std::min<size_t>(size_t(count), data_.size() - pos_));
    std::memcpy(buf, data_.data() + pos_, size_t(n));
    pos_ += size_t(n);
    return n;
  }
  int32_t write(const void* buf, int32_t count) override {
    writes.push_back(count);
    out.append(static_cast<const char*>(buf), size_t(count));
    return count;
  }
  int32_t avail() override { return int32_t(data_.size() - pos_); }
  int32_t eof() override { return !sink_ && pos_ == data_.size() ? 1 : 0; }
  size_t pos() const { return pos_; }

  std::vector<int32_t> writes;
  std::string out;

 private:
  std::string data_;
  size_t pos_ = 0;
  bool sink_ = false;
};

std::string le32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(io_Stream, HandlesLiveExactlyAsLongAsTheirStream) {
  int32_t id;
  {
    MemoryStream s;
    id = s.handle();
    EXPECT_EQ(vxStream::find(id), &s);
    EXPECT_NE(handles().find(id, kStream), nullptr);
    EXPECT_EQ(handles().find(id, kFile), nullptr);  // not a file
  }
  EXPECT_EQ(vxStream::find(id), nullptr);
  EXPECT_THROW(io::ReadInt(id), vxEx);
}

TEST(io_Stream, ReadStringNeverReadsPastWhatTheStreamHolds) {
  struct Case {
    const char* what;
    std::string data;
    std::string result;
    size_t consumed;
  } cases[] = {
      {"whole", le32(3) + "abcXYZ", "abc", 7},
      {"empty", le32(0) + "rest", "", 4},
      {"short length", std::string("\2\0", 2), "", 2},
      {"length beyond the data", le32(10) + "abc", "", 7},
      {"huge length", le32(0x7FFFFFFF) + "abc", "", 7},
      {"negative length", le32(-5) + "abcdef", "", 4},
  };
  for (const auto& c : cases) {
    MemoryStream s(c.data);
    EXPECT_EQ(T(io::ReadString(s.handle())), c.result) << c.what;
    EXPECT_EQ(s.pos(), c.consumed) << c.what;
  }
}

TEST(io_Stream, LongStringsCrossTheReadChunks) {
  std::string text(3 * 1024 * 1024 + 17, 'q');
  text[2 * 1024 * 1024] = 'z';
  MemoryStream s(le32(int32_t(text.size())) + text);
  EXPECT_TRUE(T(io::ReadString(s.handle())) == text);
}

TEST(io_Stream, CopyStreamCopiesInBufferSizedPiecesUntilAShortRead) {
  std::string data(40000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  MemoryStream src(data), dest;
  io::CopyStream(src.handle(), dest.handle(), 16384);
  EXPECT_EQ(dest.writes, (std::vector<int32_t>{16384, 16384, 7232}));
  EXPECT_TRUE(dest.out == data);

  // An exact multiple ends when the source reports its end.
  MemoryStream src2(std::string(8, 'x')), dest2;
  io::CopyStream(src2.handle(), dest2.handle(), 4);
  EXPECT_EQ(dest2.writes, (std::vector<int32_t>{4, 4}));
}

class io_CopyStream : public IoTest {};

TEST_F(io_CopyStream, CopiesFileToFileAndNothingIntoAnEndedDestination) {
  std::string data(40000, 'a');
  data[39999] = 'z';
  writeFile("src.bin", data);
  int32_t src = io::ReadFile(S("src.bin"));
  writeFile("dest.bin", "");
  int32_t dest = io::OpenFile(S("dest.bin"));  // read/write, at its end
  ASSERT_NE(src, 0);
  ASSERT_NE(dest, 0);
  io::CopyStream(src, dest, 16384);
  EXPECT_EQ(io::FilePos(src), 0);  // the destination was at its end
  io::CloseFile(dest);

  // A file opened for writing only reports its end: nothing is copied.
  dest = io::WriteFile(S("dest.bin"));
  io::CopyStream(src, dest, 16384);
  EXPECT_EQ(io::FilePos(src), 0);
  io::CloseFile(dest);

  // A destination with content takes one buffer; after it, the destination
  // is at its end and the copy stops there.
  writeFile("dest.bin", "x");
  dest = io::OpenFile(S("dest.bin"));
  io::CopyStream(src, dest, 1000);
  io::CloseFile(dest);
  io::CloseFile(src);
  EXPECT_TRUE(readFile("dest.bin") == data.substr(0, 1000));
}

TEST(io_Stream, CopyStreamChecksHandlesAndBufferSizeInEveryRun) {
  MemoryStream a(std::string(10, 'a')), b;
  for (bool debug : {false, true}) {
    for (int32_t size : {0, -1, 1048577, INT32_MIN})
      EXPECT_EQ(inRun(debug, [&] { io::CopyStream(a.handle(), b.handle(), size); }), "Illegal buffer size") << size;
    EXPECT_EQ(inRun(debug, [&] { io::CopyStream(a.handle(), 999999, 16); }), "Stream does not exist");
    EXPECT_EQ(inRun(debug, [&] { io::CopyStream(999999, b.handle(), 16); }), "Stream does not exist");
  }
  EXPECT_EQ(inRun(true, [&] { io::CopyStream(a.handle(), b.handle(), 1048576); }), "");
  EXPECT_EQ(b.out, std::string(10, 'a'));
}

}  // namespace
}  // namespace vx::iotest
