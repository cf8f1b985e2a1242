/* A module of the other width than the test program's (built by the other
   MinGW-w64 compiler): what a program meets beside a client library it
   cannot load. */
int slv_other_width(void) {
    return 1;
}
