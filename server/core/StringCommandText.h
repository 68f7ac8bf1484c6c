#pragma once
// The text of a string command as a client writes it into the request record.
#include <string>
#include <vector>

namespace ka7::server {

// A string command "Name(a,b,...)": cut at the last ")" and then at the last "(";
// every argument read as a decimal integer (none reads as 0), at most 128.
struct StringCommand {
  std::string name;
  std::vector<int> args;
};
StringCommand ParseStringCommand(const std::string& text);

}  // namespace ka7::server
