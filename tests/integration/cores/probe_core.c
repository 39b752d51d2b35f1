/* A minimal library that answers only the extension query, built in several flavours. */
#include <libretro.h>
#include <string.h>

#ifndef PROBE_NO_SYSTEM_INFO
__attribute__((visibility("default"))) void retro_get_system_info(struct retro_system_info* info) {
    memset(info, 0, sizeof *info);
    info->library_name = "probe";
#ifdef PROBE_EXTENSIONS
    info->valid_extensions = PROBE_EXTENSIONS;
#endif
}
#else
__attribute__((visibility("default"))) unsigned retro_api_version(void) {
    return RETRO_API_VERSION;
}
#endif
