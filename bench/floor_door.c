/* The floor a door is measured against: a C program that does what a door
 * must at the least on its line. It prints its first screen with printf,
 * then waits in read() and echoes every key it gets, until end of file. */
#include <stdio.h>
#include <unistd.h>

int main(void) {
  printf("\f\033[6n");
  fflush(stdout);
  printf("Please enter your selection now: ");
  fflush(stdout);
  char c;
  while (read(0, &c, 1) == 1)
    if (write(1, &c, 1) != 1) return 1;
  return 0;
}
