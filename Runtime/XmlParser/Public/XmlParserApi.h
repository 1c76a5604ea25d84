#pragma once

// The library is built with hidden visibility; this marks its public API for export.
#define XMLPARSER_API __attribute__((visibility("default")))
