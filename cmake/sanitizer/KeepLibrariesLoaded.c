/* Linked into every program of a sanitized build, never into a shipped one.
 *
 * A library unloaded before the process ends takes its code with it, and
 * LeakSanitizer, which runs at exit, then reports what it allocated as
 * "<unknown module>": no library named, no suppression that can match. Mesa's
 * driver is such a library (libGLX_mesa unloads it with the display
 * connection). An executable's own dlclose comes first for every library of
 * the process, so this one keeps each library mapped until the leak check. */
int dlclose(void *handle)
{
    (void)handle;
    return 0;
}
