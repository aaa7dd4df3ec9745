/* A tiny Windows console program: the test samples for the PE version reader. */
int main(void) { return 0; }
