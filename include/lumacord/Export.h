/// \file
/// Symbol visibility for the Lumacord shared library.
///
/// The library is built with hidden visibility; only what is marked LUMACORD_API
/// is part of its binary interface.
#pragma once

#if defined(LUMACORD_STATIC_DEFINE)
#define LUMACORD_API
#define LUMACORD_LOCAL
#else
/// Marks a class or function exported by the shared library.
#define LUMACORD_API __attribute__((visibility("default")))
/// Marks a symbol that stays inside the shared library.
#define LUMACORD_LOCAL __attribute__((visibility("hidden")))
#endif
