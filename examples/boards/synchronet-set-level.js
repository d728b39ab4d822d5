// jsexec synchronet-set-level.js USER_NUMBER [LEVEL]
// Prints a Synchronet user's security level as "level=N"; with LEVEL (0 to
// 99), first raises it to LEVEL. A level is never lowered.
var number = parseInt(argv[0], 10);
var level = argv.length > 1 ? parseInt(argv[1], 10) : -1;
if (!(number > 0) || (argv.length > 1 && !(level >= 0 && level <= 99))) {
  writeln("usage: synchronet-set-level.js USER_NUMBER [LEVEL (0 to 99)]");
  exit(2);
}
var user = new User(number);
if (!user || user.number != number || !user.alias) {
  writeln("no user number " + number);
  exit(1);
}
if (level > user.security.level) {
  writeln(user.alias + " (#" + number + ") raised from level " + user.security.level + " to " + level);
  user.security.level = level;
}
writeln("level=" + user.security.level);
