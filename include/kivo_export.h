/* Export and linkage macros shared by every public header of the library. */
#ifndef KIVO_EXPORT_H
#define KIVO_EXPORT_H

#if defined(_WIN32) && defined(KIVO_STATIC)
#  define KIVO_API
#elif defined(_WIN32)
#  if defined(KIVO_BUILDING_LIBRARY)
#    define KIVO_API __declspec(dllexport)
#  else
#    define KIVO_API __declspec(dllimport)
#  endif
#else
#  define KIVO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define KIVO_EXTERN_C_BEGIN extern "C" {
#  define KIVO_EXTERN_C_END }
#else
#  define KIVO_EXTERN_C_BEGIN
#  define KIVO_EXTERN_C_END
#endif

#endif
