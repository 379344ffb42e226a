// A program that does nothing: the build gives copies of it version notes
// of various kinds for the version reader's tests.
int main() { return 0; }
