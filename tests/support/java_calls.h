// Calls the library made into the harness's Java test doubles: the test
// settings ("VCaptureSettings.getBounds", ...) and the test resource bundle
// ("ResourceBundle:<key>"). Reset before every test.
#pragma once

#include <string>
#include <vector>

namespace capture::test::JavaCalls {

int Count(const std::string& name);
int Total();
std::vector<std::string> Sequence();
void Reset();

}  // namespace capture::test::JavaCalls
