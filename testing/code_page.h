// The ANSI code page a Windows test run is meant for. ctest runs the
// code-page tests twice under wine: with NBX_EXPECT_CODEPAGE=932 in a
// Japanese locale and without it under code page 1252.
#pragma once

namespace nbx_testing {

// NBX_EXPECT_CODEPAGE, else 1252.
unsigned ExpectedCodePage();

}  // namespace nbx_testing
