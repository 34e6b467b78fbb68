// Entry point: sets the run up, hands it to the frame loop, tears it down, reports.
int main() { return 0; }
