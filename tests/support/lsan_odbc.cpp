// Linked into the ODBC test programs. The PostgreSQL ODBC driver loses a few
// hundred bytes of its own each time a statement fails while the driver
// prepares it (a missing table, a cut link); the leak checker of sanitized
// builds is told to leave the driver's memory alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:psqlodbcw.so\n"; }
