// The module's code comes whole from the plugin and kit libraries; this unit only gives the
// shared library a source of its own.
