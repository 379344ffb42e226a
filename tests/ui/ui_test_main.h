// main() for a Qt Test suite that runs under the program's own application
// object, so that its exception display and resources are in place.
#pragma once

#include <QTest>

#include "application.h"

#define NORVANE_UI_TEST_MAIN(TestClass)                  \
  int main(int argc, char* argv[]) {                     \
    norvane::ui::Application app(argc, argv);            \
    TestClass test;                                      \
    return QTest::qExec(&test, argc, argv);              \
  }
