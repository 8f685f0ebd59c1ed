// Program block (filled by the application shell).
int main() { return 0; }
