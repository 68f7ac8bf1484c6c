// Pictures of the guide screens.
int main() { return 0; }
