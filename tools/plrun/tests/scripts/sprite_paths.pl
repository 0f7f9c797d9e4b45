// Sprite ID paths: each ID takes the first child of that ID; a trailing
// backslash ends at the sprite reached, and an empty ID before another
// backslash names a child without ID.
//+ --flags 0x7F
function paths() {
    var r = new Sprite();
    var a = new Sprite();
    var b = new Sprite();
    var u = new Sprite();
    a.setID("a");
    b.setID("b");
    a.setTransparency(1);
    b.setTransparency(2);
    u.setTransparency(3);
    r.addChild(a);
    a.addChild(b);
    a.addChild(u);
    var out = r.getItemAs("a\\").getID() + "," + r.getItemAs("a\\b\\").getID() + ",";
    out += "" + r.getSpriteTransparency("a\\") + r.getSpriteTransparency("a\\b\\") +
           r.getSpriteTransparency("a\\\\") + r.getSpriteTransparency("\\");
    r.setSpriteVisible("a\\", false);
    out += "," + a.isVisible() + "," + r.isSpriteVisible("a\\") + "," + r.getItemAs("a\\x\\");
    return out;
}
var found = paths();
//= found
//> found = a,b,1230,false,false,null
