#include "io_test_support.h"
#include "vexil/bank.h"

namespace vx::iotest {
namespace {

using io_CallDll = IoTest;

TEST_F(io_CallDll, CallsWithBothBanksAndFindsLibrariesByTheirOldNames) {
  int32_t in = io::CreateBank(3);
  int32_t out = io::CreateBank(8);
  io::PokeByte(in, 0, 1);
  io::PokeByte(in, 1, 2);
  io::PokeByte(in, 2, 200);
  // sum 203, out size 8
  const int32_t expected = 203 * 1000 + 8;
  for (const std::string& name : {std::string(VX_TESTDLL_PATH), std::string("vxiotest.dll"), std::string("VXIOTEST.DLL"),
                                 std::string("libvxiotest.so")}) {
    io::PokeInt(out, 0, 0);
    EXPECT_EQ(io::CallDLL(S(name), S("vxio_sum"), in, out), expected) << name;
    EXPECT_EQ(io::PeekInt(out, 0), 203) << name;
    EXPECT_EQ(io::PeekInt(out, 4), 3) << name;
  }
  // A path with a folder, in the old system's spelling.
  std::string path = VX_TESTDLL_PATH;
  std::string folder = path.substr(0, path.rfind('/') + 1);
  EXPECT_EQ(io::CallDLL(S(folder + "VxIoTest.dll"), S("vxio_sum"), in, out), expected);
  // Banks left out arrive as null and 0.
  EXPECT_EQ(io::CallDLL(S("vxiotest.dll"), S("vxio_sum"), 0, 0), 3000000);
  EXPECT_EQ(io::CallDLL(S("vxiotest.dll"), S("vxio_sum"), in, 0), 203 * 1000 + 2000000);
}

TEST_F(io_CallDll, MissingLibrariesAndProceduresGiveZero) {
  EXPECT_EQ(io::CallDLL(S("no_such_library.dll"), S("vxio_sum"), 0, 0), 0);
  EXPECT_EQ(io::CallDLL(S("vxiotest.dll"), S("no_such_procedure"), 0, 0), 0);
  EXPECT_EQ(io::CallDLL(S(""), S(""), 0, 0), 0);
  // The library still works after a failed lookup in it.
  EXPECT_EQ(io::CallDLL(S("vxiotest.dll"), S("vxio_sum"), 0, 0), 3000000);
}

}  // namespace
}  // namespace vx::iotest
