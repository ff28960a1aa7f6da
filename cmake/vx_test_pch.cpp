// The precompiled header of the test programs (vx_test_pch in
// VexilTesting.cmake) is built with this file's flags.
