// Loops, branches and switch fall-through.
var sum = 0;
for (int i = 1; i <= 10; i++) {
    if (i % 2 == 0)
        continue;
    sum += i;
}
var count = 0;
while (true) {
    count++;
    if (count >= 7)
        break;
}
var steps = "";
do { steps += "x"; } while (false);
var fall = "";
switch (2) {
case 1: fall += "one";
case 2: fall += "two";
case 3: fall += "three"; break;
default: fall += "default";
}
var names = "";
for (key in {gamma: 3, alpha: 1, beta: 2}) names += key + ";";
//= sum
//= count
//= steps
//= fall
//= names
//> sum = 25
//> count = 7
//> steps = x
//> fall = twothree
//> names = alpha;beta;gamma;
