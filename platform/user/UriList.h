// The file paths of a text/uri-list (RFC 2483) as another program hands it over in a drag: file
// URIs of this machine, percent-decoded from UTF-8. Comments, other schemes, other hosts and
// names that cannot be paths (an encoded NUL, bad UTF-8) are left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::vector<std::u16string> UriListFilePaths(std::string_view list, std::string_view hostName = {});
