// Stands for vorn-app.exe on a machine without a display: its dialog makes no window and
// ends with 2, as the real one does then.
int main() { return 2; }
