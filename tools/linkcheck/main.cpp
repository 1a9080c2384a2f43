// Links every object of every shipping library, with no test object beside them, so a function
// that the libraries call but only a test stand-in defines fails the build.
int main() { return 0; }
