// Methods that read a stream answer an argument of another class
// themselves, with their own message or result, whether the call's
// overload is chosen as the script is compiled or as it runs.
//+ --flags 0x7F
function typed() {
    SkinManager skin = new SkinManager();
    ModelBuffer model = new ModelBuffer();
    AudioPlayer player = new AudioPlayer();
    VirtualInput input = new VirtualInput();
    Image image = new Image();
    ImageComposition composition = new ImageComposition();
    var out = "";
    try { skin.readSkinFile("skin.pak"); } catch (e) { out += e; }
    out += "," + model.readModel("model.mdf") + "," + player.create("sound.wav") + "," +
           input.readPrefilter("filter.xml") + "," + input.readPostfilter(3);
    try { image.readImage("picture.png"); } catch (e) { out += "," + e; }
    try { composition.readPsdFile("layers.psd"); } catch (e) { out += "," + e; }
    return out;
}
function untyped(skin, model) {
    var out = "";
    try { skin.readSkinFile(12, true); } catch (e) { out += e; }
    return out + "," + model.readModel(new Sprite(), "application/x-mdf");
}
var typedAnswers = typed();
var untypedAnswers = untyped(new SkinManager(), new ModelBuffer());
//= typedAnswers
//= untypedAnswers
//> typedAnswers = SkinManager.readSkinFile の引数が InputStream ではありません,false,false,false,false,Image.readImage の引数が null です,ImageComposition.readPsdFile の引数が null です
//> untypedAnswers = SkinManager.readSkinFile の引数が InputStream ではありません,false
