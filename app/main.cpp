// The korvel program. The command line and the run step grow here.
int main() { return 0; }
