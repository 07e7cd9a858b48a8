// cpp-httplib for the test harness. On Linux it includes <resolv.h>, whose old resolver names
// come as macros; one of them, DELETE, would rename the engine's HttpRequest::Type::DELETE in
// every header read after it, so that the type differs from the one the rest of the program
// sees. The macro ends here, where it comes in; the harness needs none of those names.
#pragma once

#include <httplib.h>

#undef DELETE
