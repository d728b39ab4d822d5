// jsexec synchronet-set-level.js USER_NUMBER LEVEL
// Sets a Synchronet user's security level (0 to 99).
var number = parseInt(argv[0], 10);
var level = parseInt(argv[1], 10);
if (!(number > 0) || !(level >= 0 && level <= 99)) {
  writeln("usage: synchronet-set-level.js USER_NUMBER LEVEL (0 to 99)");
  exit(2);
}
var user = new User(number);
if (!user || user.number != number || !user.alias) {
  writeln("no user number " + number);
  exit(1);
}
user.security.level = level;
writeln(user.alias + " (#" + number + ") now has level " + level);
