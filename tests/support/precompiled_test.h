// What nearly every test file reads, precompiled once per build for all the test programs
// (tests/CMakeLists.txt): GoogleTest and GoogleMock, and the program's Boost.Asio, which every
// app test reaches through the application. The compiler puts it ahead of every test file; no
// source file includes it.
#pragma once

#include "platform/precompiled_asio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
