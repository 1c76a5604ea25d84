#pragma once

// Everything in Core is built with hidden visibility; this marks what other modules may link against.
#define CORE_API __attribute__((visibility("default")))
