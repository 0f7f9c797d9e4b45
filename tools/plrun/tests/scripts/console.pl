// The console: printf chains and formats, readLine keeps the line end.
var c = System.console();
c.printf("%d-%s|", 5).printf("%05d\n", 42);
c.printf("100%%\n");
var first = c.readLine();
var second = c.readLine();
var end = c.readLine();
c.printf("[%s][%d]\n", first.trim(), second.length());
var sum = System.eval("1 + 2 * 3");
var broken = System.eval("(1 +");
var xml = System.serializeToXML(null).trim();
var back = System.restoreFromXML("<Integer int64=\"2A\" type=\"7\"/>");
c.flush();
//< one
//< ab
//= sum
//= broken
//= xml
//= back
//= end
//> 5-(null)|00042
//> 100%
//> [one][4]
//> sum = 7
//> broken = null
//> xml = <null/>
//> back = 42
//> end = 
