#pragma once

#include <string>
#include <string_view>

// Text helpers of the publishing fields, defined in publish_host.cc, which
// every build has; the libcurl transfers use them too.
namespace sylvadex::curl_connection {

bool IsAsciiAlnum(char c);
// `text` without the blanks (spaces and tabs) around it.
std::string Trim(std::string_view text);

}  // namespace sylvadex::curl_connection
