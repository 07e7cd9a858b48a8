// The build-time settings of the game: the addresses of its servers and pages and the resource
// archive's password. This unit alone receives them from the build; every other file asks here.
// The addresses can be overridden while the game runs (tests point them at local servers, the
// desktop app at its environment); an empty override brings the built-in value back.
#pragma once

#include <string>

namespace GameConfig {

std::string gameServerUrl();
void setGameServerUrl(const std::string& url);

std::string probeUrl();
void setProbeUrl(const std::string& url);

std::string storeUrl();

// Scheme and host of the profile-picture service, with no trailing slash.
std::string pictureHost();
void setPictureHost(const std::string& host);

// Never logged.
const char* archivePassword();

}  // namespace GameConfig
